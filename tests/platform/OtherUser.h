// What another local user (or the system) does while a run works, timed
// through the file fault hook: the call the program is about to make is the
// moment.
#pragma once

#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/Files.h"
#include "tests/platform/TempFolder.h"

// At the first time the program names target (a link or a rename onto it),
// another file takes that name first: written as scratch and renamed onto
// target, or written in place when scratch is empty. acted says whether it
// happened.
inline TFileFaultHook TakeNameWhenNamed(const std::string& target, const std::string& scratch, bool& acted) {
  acted = false;
  return [target, scratch, &acted](TFileCall call, const std::string& name) {
    if ((call == TFileCall::Link || call == TFileCall::Rename) && name == target && !acted) {
      acted = true;
      TTempFolder::Write(scratch.empty() ? target : scratch, "theirs");
      if (!scratch.empty()) RenameFile(scratch, target);
    }
    return 0;
  };
}

// The first close after the program named target (a link or a rename onto
// it) fails with EIO: a commit that took its name and then failed. failed
// says whether it happened.
inline TFileFaultHook FailCloseOnceNamed(const std::string& target, bool& failed) {
  failed = false;
  return [target, &failed, named = false](TFileCall call, const std::string& name) mutable {
    if ((call == TFileCall::Link || call == TFileCall::Rename) && name == target) named = true;
    if (call != TFileCall::Close || !named || failed) return 0;
    failed = true;
    return EIO;
  };
}

// At the first call below folder, the folder moves to moved and a folder of
// another user (uid 12345) stands in its place, with mode when it is not -1.
// swapped says whether it happened.
inline TFileFaultHook SwapFolderAtFirstCallInside(const std::string& folder, const std::string& moved, int mode,
                                                  bool& swapped) {
  swapped = false;
  return [folder, moved, mode, &swapped](TFileCall, const std::string& name) {
    if (!swapped && name.starts_with(folder + "/")) {
      swapped = true;
      EXPECT_TRUE(RenameNoReplace(folder, moved));
      EXPECT_EQ(::mkdir(folder.c_str(), 0777), 0);
      if (mode != -1) {
        EXPECT_EQ(::chmod(folder.c_str(), static_cast<mode_t>(mode)), 0);
      }
      EXPECT_EQ(::chown(folder.c_str(), 12345, 12345), 0);
    }
    return 0;
  };
}

// Gives path the access control list text (as "u::rw-,u:12345:rw-,g::---,
// m::rw-,o::---"; its default list with defaults), as the owner can do for
// another user: through the system's library, as the program reads it.
inline void SetAccessList(const std::string& path, const std::string& text, bool defaults = false) {
  const acl_t acl = ::acl_from_text(text.c_str());
  ASSERT_NE(acl, nullptr) << text;
  EXPECT_EQ(::acl_set_file(path.c_str(), defaults ? ACL_TYPE_DEFAULT : ACL_TYPE_ACCESS, acl), 0)
      << path << " " << text << ": " << std::strerror(errno);
  ::acl_free(acl);
}
