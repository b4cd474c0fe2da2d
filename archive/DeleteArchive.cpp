/*
 * Deletes an archive's volume files after two Yes answers, with the archive's information shown
 * between them, using volume set 0 only to name the files.
 */
#include "archive/DeleteArchive.h"

#include "dialogs/UserInterface.h"
#include "engine/VolumeSet.h"

namespace {

bool Confirmed(const std::string& text) {
  // No is made the default button; only Yes confirms, so No and Cancel both decline.
  DefaultButton = mbNo;
  return ShowMessageDialog(text, mbYes | mbNo | mbCancel, mkCaution) == mbYes;
}

}  // namespace

int DeleteArchiveVolumes(const TArchiveInfo& info) {
  const std::string& path = info.Path;
  if (!Confirmed("Are you sure to DELETE ARCHIVE " + path +
                 "? Press Yes to see information about the archive and confirm deletion"))
    return daDeclined;
  TArchiveInfo shown = info;
  // A copy is marked, so the caller's info stays unchanged while the window shows its deletion
  // notice.
  shown.AboutToBeDeleted = true;
  ShowArchiveInfo(shown);
  if (!Confirmed("Do you want to DELETE ARCHIVE " + path + "? All files encrypted in it will be lost"))
    return daDeclined;
  // Set 0 is closed while an archive is merely open; it only names the files.
  VolumeSets[0].BaseName = path;
  VolumeSets[0].VolumeCount = info.VolumeCount;
  // A result of 0 from DeleteVolumeSet is taken as success; any other value goes to the error
  // message.
  if (DeleteVolumeSet(0) == 0) {
    ShowMessageDialog("Archive was deleted", mbOK, mkInformation);
    return daDeleted;
  }
  ShowMessageDialog(info.VolumeCount > 1 ? "Errors in deleting files of archive " + path
                                         : "Error in deleting archive " + path,
                    mbOK, mkError);
  return daFailed;
}
