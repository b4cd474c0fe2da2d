// Deleting the open archive with all its volume files, after two questions
// and a look at the archive's information.
#pragma once

#include <cstdint>

#include "archive/ArchiveInfoRequest.h"

// Results of DeleteArchiveVolumes.
constexpr int daDeclined = 0;  // a question was not answered Yes: nothing happened
constexpr int daDeleted = 1;   // every volume file is gone
constexpr int daFailed = 2;    // at least one volume file stayed

// Asks, shows the information window with its deletion notice, asks again,
// deletes info.VolumeCount volume files of info.Path and reports. The caller
// closes the archive unless the result is daDeclined.
int DeleteArchiveVolumes(const TArchiveInfo& info);
