#include "mainwindow/SelDir_SearchDir.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>
#include <vector>

#include "dialogs/UserInterface.h"
#include "mainwindow/FileList.h"
#include "platform/Files.h"
#include "platform/Folders.h"

bool WalkTopLevel = false;
std::string LastNewFolder;
std::string MappedPrefix;
std::string RealPrefix;
uint64_t WalkTopDevice = 0;
uint64_t WalkTopInode = 0;
int32_t WalkTopError = 0;
std::shared_ptr<TLeftOutItems> WalkTopLeftOut;

namespace {

// Identities of the folders being walked, outermost first: a folder mounted
// inside itself is not entered again.
std::vector<std::pair<uint64_t, uint64_t>> OpenFolders;

bool IsOpenFolder(const TFolderItem& item) {
  return std::find(OpenFolders.begin(), OpenFolders.end(), std::pair{item.Device, item.Inode}) !=
         OpenFolders.end();
}

// Stores one found item as the mode says; returns the entry that stands for
// it (new or found), or nullptr when memory ran out.
TFileListEntry* StoreItem(uint8_t kind, const std::string& path, int64_t size, int mode) {
  switch (mode) {
    case walkExpand:
    case walkExpandIgnored:
      return AppendEntry(kind, path, mode, stPending, 0, size);
    case walkChooser:
      if (!LastNewFolder.empty() && ComparePathNesting(LastNewFolder, path) == 1)
        return AppendEntry(kind, path, 3, stPending, 0, size);
      if (AddEntryUnlessPresent(kind, path, 3, stPending, 0, size) && kind == kindFoundFolder)
        LastNewFolder = path;
      return LastAddedEntry;
    case walkMapped: {
      const std::string mapped = MappedPrefix + path.substr(std::min(RealPrefix.size(), path.size()));
      const bool added = AddEntryUnlessPresent(kind, mapped, 3, stPendingMapped, 0, size);
      TFileListEntry* e = LastAddedEntry;
      if (!e) return nullptr;
      if (!added) e->Status = stAddedFromDisk;
      e->StoredPath = path;
      return e;
    }
    default:  // walkUpdate
      AddEntryUnlessPresent(kind, path, 3, stPending, 0, size);
      return LastAddedEntry;
  }
}

void NoteIdentity(TFileListEntry& e, uint64_t device, uint64_t inode) {
  e.Device = device;
  e.Inode = inode;
}

// Counts an item the walk leaves out, and names it while few are named.
void NoteLeftOut(std::shared_ptr<TLeftOutItems>& leftOut, const TFolderItem& item) {
  if (!leftOut) leftOut = std::make_shared<TLeftOutItems>();
  ++leftOut->Count;
  if (leftOut->Named.size() < NamesInMessage)
    leftOut->Named.push_back(item.Name + " (" + ItemTypeText(item.Type) + ")");
}

// Walks folder; seen is how its parent's listing showed it (null for the
// top folder and a folder walked by itself).
int64_t WalkLevel(const std::string& folder, int mode, const TFolderItem* seen) {
  if (CancelRequested) return 0;
  SetProgressCaption(folder.empty() ? "/" : folder);
  const bool top = WalkTopLevel;
  TFileListEntry* self = nullptr;
  if (!top) {
    self = StoreItem(kindFoundFolder, folder + "/", 0, mode);
    if (!self) return 0;
  }
  WalkTopLevel = false;
  int64_t total = 0;
  TFolderListing listing;
  int rc = ListFolder(folder, listing);
  // A folder swapped for another since its parent was listed is not walked:
  // what is listed below it belongs to the folder the parent showed.
  if (rc == 0 && seen && (listing.Device != seen->Device || listing.Inode != seen->Inode)) rc = ESTALE;
  // The identity the walk saw: in the parent's listing, else its own.
  const uint64_t device = seen ? seen->Device : rc == 0 ? listing.Device : 0;
  const uint64_t inode = seen ? seen->Inode : rc == 0 ? listing.Inode : 0;
  // Not listed: the folder stays in the list, empty, with the reason.
  const int32_t error = rc == ENOMEM ? 0 : rc;
  if (self) {
    NoteIdentity(*self, device, inode);
    self->ListError = error;
  }
  if (top) {
    WalkTopDevice = device;
    WalkTopInode = inode;
    WalkTopError = error;
  }
  std::shared_ptr<TLeftOutItems> leftOut;
  if (rc == ENOMEM) {
    ListMemoryOk = false;
  } else if (rc == 0) {
    OpenFolders.emplace_back(listing.Device, listing.Inode);
    for (const TFolderItem& item : listing.Items) {
      if (CancelRequested || !ListMemoryOk) break;
      const std::string path = folder + "/" + item.Name;
      if (item.Type == TItemType::Folder) {
        if (!IsOpenFolder(item)) total += WalkLevel(path, mode, &item);
      } else if (item.Type == TItemType::File) {
        TFileListEntry* e = StoreItem(kindFoundFile, path, item.Size, mode);
        if (!e) break;
        NoteIdentity(*e, item.Device, item.Inode);
        total += item.Size;
      } else {
        // Links are not followed, and FIFOs, sockets and devices are no files.
        NoteLeftOut(leftOut, item);
      }
    }
    OpenFolders.pop_back();
  }
  if (self) {
    self->Size = total;
    self->LeftOut = std::move(leftOut);
  } else if (top) {
    WalkTopLeftOut = std::move(leftOut);
  }
  return total;
}

}  // namespace

int64_t WalkFolder(const std::string& folder, int mode) {
  const size_t depth = OpenFolders.size();
  try {
    return WalkLevel(folder, mode, nullptr);
  } catch (const std::bad_alloc&) {
    OpenFolders.resize(depth);
    ListMemoryOk = false;
    return 0;
  }
}

int64_t FolderScanItem(const std::string& folder, int mode) {
  ListMemoryOk = true;
  WalkTopLevel = true;
  WalkTopError = 0;
  WalkTopLeftOut.reset();
  const int64_t total = WalkFolder(folder, mode);
  return CancelRequested ? 0 : total;
}

int ExpandChosenFolders() {
  int result = expandDone;
  // Entries the walks append lie after the noted tail and are not visited.
  TFileListEntry* const last = FileList.Tail;
  for (TFileListEntry* e = FileList.Head; e; e = e->Next) {
    if (e->Kind == kindChosenFolder && e->Selection == selQualified && e->Status == stNotWalked) {
      std::string folder = e->Path;
      if (!folder.empty() && folder.back() == '/') folder.pop_back();
      e->Size = FolderScanItem(folder, walkExpand);
      NoteWalkedTop(*e);
      if (!ListMemoryOk) {
        result = expandNoMemory;
        break;
      }
      if (CancelRequested) {
        e->Size = -1;
        PurgePendingEntries();
        result = expandCancelled;
        break;
      }
      e->Status = stSettled;
      // Settled folder by folder, so a later cancel removes only the entries
      // of the folder it interrupted.
      ClearPendingItemStates();
    }
    if (e == last) break;
  }
  return result;
}

void NoteWalkedTop(TFileListEntry& e) {
  NoteIdentity(e, WalkTopDevice, WalkTopInode);
  e.ListError = WalkTopError;
  e.LeftOut = std::move(WalkTopLeftOut);
}

namespace {

// The folders of the list that an operation takes and that pass the test.
template <class Test>
std::vector<const TFileListEntry*> TakenFolders(Test test) {
  std::vector<const TFileListEntry*> folders;
  for (const TFileListEntry* e = FileList.Head; e; e = e->Next)
    if ((e->Kind == kindChosenFolder || e->Kind == kindFoundFolder) && e->Selection != selIgnored && test(*e))
      folders.push_back(e);
  return folders;
}

}  // namespace

std::vector<const TFileListEntry*> UnlistedFolders() {
  return TakenFolders([](const TFileListEntry& e) { return e.ListError != 0; });
}

std::vector<const TFileListEntry*> FoldersWithLeftOutItems() {
  return TakenFolders([](const TFileListEntry& e) { return e.LeftOut != nullptr; });
}

void NoteDiskIdentity(TFileListEntry& e, const std::string& path) {
  if (!EntryIdentity(path, e.Device, e.Inode)) e.Device = e.Inode = 0;
}

void ResetFolderWalk() {
  WalkTopDevice = WalkTopInode = 0;
  WalkTopError = 0;
  WalkTopLeftOut.reset();
  WalkTopLevel = false;
  LastNewFolder.clear();
  MappedPrefix.clear();
  RealPrefix.clear();
  OpenFolders.clear();
}
