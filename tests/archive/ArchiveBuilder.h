// Builds small archives for the reading tests straight from the engine and
// layout routines (header copies, sealed blocks, file data units, comment and
// file-name blocks), and records where every unit landed so a test can damage
// exactly one of them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/ArchiveFormat.h"
#include "dialogs/UserInterface.h"
#include "engine/ArchiveHeader.h"
#include "engine/StreamDrivers.h"
#include "engine/VolumeSet.h"
#include "keys/KeyRequest.h"
#include "keys/KeySetup.h"
#include "keys/ScriptedKeyEntry.h"
#include "mainwindow/FileList.h"
#include "platform/Attributes.h"
#include "platform/Files.h"
#include "tests/engine/EngineTestSupport.h"

struct TTestItem {
  uint8_t Kind = kindChosenFile;
  std::string Name;      // as the list shows it: "/x/a.txt", "?1/photos/" (folders end with '/')
  std::string Content;   // files only
  int32_t Attr = 0x20;   // attribute word stored with the item
  int32_t Date = -1;     // packed date stamp stored with the item
  std::string Stored = {};  // the name exactly as stored, unchecked (a hostile archive); "" Name's stored form
};

struct TTestArchive {
  std::string Path;
  std::string Key = "archive key";
  bool Compressed = false;
  bool FullPaths = true;
  bool SelfDecrypting = false;
  int64_t VolumeSize = UnsplitVolumeSize;
  std::string Comment;
  std::vector<TTestItem> Items;
};

struct TTestLayout {
  std::vector<int64_t> Positions;  // of each item's unit
  int64_t CommentPos = 0;
  int64_t NameBlockPos = 0;
  int64_t EntryBytes = 0;
  int64_t HeaderPos = 0;           // header copy 1 (copy 2 follows after 66 bytes)
};

// WorkKey from one typed key, as the key entry window would make it.
inline void UseKeyText(const std::string& key) {
  TScriptedKeyEntry keys;
  keys.Enter({key}, TKeyEntryClose::OpenForDecryption);
  ASSERT_TRUE(RequestKey(KeyTagOpenArchive).Accepted);
}

inline TTestLayout BuildTestArchive(const TTestArchive& plan) {
  TTestLayout layout;
  UseKeyText(plan.Key);
  EXPECT_TRUE(AllocateWorkBuffer());
  if (plan.Compressed) {
    EXPECT_TRUE(AllocatePacketBuffer());
  }
  ArchiveCompressed = plan.Compressed;
  ArchiveFullPaths = plan.FullPaths;
  WriteSelfDecrypting = plan.SelfDecrypting;
  if (plan.SelfDecrypting) StubOffset = 0;  // the stub block: the test program's own first bytes
  layout.HeaderPos = plan.SelfDecrypting ? StubLength : 0;
  EXPECT_EQ(CreateVolumeSet(0, plan.Path, plan.VolumeSize), 0);

  const std::string scratch = plan.Path + ".source";
  for (const TTestItem& item : plan.Items) {
    layout.Positions.push_back(VolumeSetPosition(0));
    ItemAttr = item.Attr;
    ItemDate = item.Date;
    if (item.Kind == kindChosenFolder || item.Kind == kindFoundFolder) {
      EXPECT_EQ(WriteSealedBlock(0), 0);
      continue;
    }
    {
      TFile out = OpenFile(scratch, ofCreate);
      EXPECT_TRUE(WriteExactly(out, item.Content.data(), item.Content.size()));
      EXPECT_TRUE(out.Close());
    }
    TFile source = OpenFile(scratch, ofRead);
    FileList.Cursor = AppendEntry(item.Kind, item.Name, 4, 0, 0, static_cast<int64_t>(item.Content.size()));
    EXPECT_EQ(EncryptFileToVolumes(source, 0), 0);
  }
  DeleteFile(scratch);
  DisposeFileList();

  CommentPos = layout.CommentPos = VolumeSetPosition(0);
  EXPECT_EQ(WriteCommentBlock(0, plan.Comment), 0);
  NameBlockPos = layout.NameBlockPos = VolumeSetPosition(0);
  const bool hostile = std::any_of(plan.Items.begin(), plan.Items.end(), [](const TTestItem& i) { return !i.Stored.empty(); });
  for (int copy = 0; copy < 2 && hostile; ++copy) {
    // Laid out as the writer does, with names it would refuse: salt, the
    // entries as one MAC stream, tag.
    std::string entries;
    for (size_t i = 0; i < plan.Items.size(); ++i) {
      const TTestItem& item = plan.Items[i];
      std::string stored = item.Stored;
      if (stored.empty()) {
        EXPECT_TRUE(StoredNameFromLocal(item.Name, stored));
      }
      const bool file = item.Kind == kindChosenFile || item.Kind == kindFoundFile;
      entries += LE<uint16_t>(static_cast<uint16_t>(stored.size())) + stored + std::string(1, char(item.Kind)) +
                 LE<int64_t>(file ? static_cast<int64_t>(item.Content.size()) : 0) + LE<int64_t>(layout.Positions[i]);
    }
    std::string block(reinterpret_cast<const char*>(IvBuffer), IvLength);
    KeyScheduleKeySaltKey(WorkKey, IvBuffer, KeyLength, IvLength);
    EncryptWithMac(reinterpret_cast<uint8_t*>(entries.data()), static_cast<uint32_t>(entries.size()));
    FinishMac();
    block += entries + std::string(reinterpret_cast<const char*>(LiveState.MacAcc), MacTagLength);
    GenerateKeystream(IvBuffer, IvLength);
    EXPECT_EQ(WriteVolumes(0, block.data(), static_cast<int32_t>(block.size()), wmAppend), 0);
    layout.EntryBytes = static_cast<int64_t>(entries.size());
  }
  for (int copy = 0; copy < 2 && !hostile; ++copy) {
    TNameBlockWriter writer(0, WorkBuffer);
    EXPECT_EQ(writer.Begin(), 0);
    for (size_t i = 0; i < plan.Items.size(); ++i) {
      const TTestItem& item = plan.Items[i];
      const bool file = item.Kind == kindChosenFile || item.Kind == kindFoundFile;
      EXPECT_EQ(writer.Add(item.Kind, item.Name, file ? static_cast<int64_t>(item.Content.size()) : 0,
                           layout.Positions[i]),
                0)
          << item.Name;
    }
    EXPECT_EQ(writer.Finish(), 0);
    layout.EntryBytes = writer.EntryBytes();
  }
  EXPECT_EQ(CloseVolumeSet(0, true), 0);
  WriteSelfDecrypting = false;
  FreePacketBuffer();
  return layout;
}

// Flips one byte of the archive's logical stream (volume 0 only).
inline void FlipByte(const std::string& path, int64_t position) {
  ClearReadOnlyAttribute(path);  // finished volumes are read-only
  TFile file = OpenFile(path, ofReadWrite);
  ASSERT_TRUE(file.IsOpen()) << path;
  uint8_t b = 0;
  ASSERT_TRUE(ReadExactlyAt(file, &b, 1, position));
  b ^= 0x5A;
  ASSERT_TRUE(WriteExactlyAt(file, &b, 1, position));
  ASSERT_TRUE(file.Close());
}
