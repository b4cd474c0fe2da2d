// The storage engine's public face: include this to use the cipher and the
// units built on it.
#pragma once

#include "engine/QelmCipher.h"
#include "engine/VolumeSet.h"
#include "engine/ArchiveHeader.h"
