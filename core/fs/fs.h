#pragma once
// kavo::fs: UTF-8 path and file helpers over Boost.Filesystem. Paths are bytes handed to the system
// unchanged (no normalisation, no "~" expansion). Failures come back as false or ""; the exceptions
// are named in file_status.h and temp_files.h.
#include "core/fs/dir_listing.h"
#include "core/fs/file_ops.h"
#include "core/fs/file_read.h"
#include "core/fs/file_status.h"
#include "core/fs/path_parts.h"
#include "core/fs/path_segment.h"
#include "core/fs/temp_files.h"
