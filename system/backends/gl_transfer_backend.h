#pragma once
// The GL side of the transfer threads (system/transfers/transfer_backend.h): a lane is a context of the
// main share group made on the main thread and bound on the transfer thread, with a command queue made
// there on first use; pixel buffers are persistently mapped, coherent GL buffers; uploads go through
// GL_PIXEL_UNPACK_BUFFER and readbacks through GL_PIXEL_PACK_BUFFER, so no transfer stalls the thread
// that issues it. Every failure is logged and reported by false or null; nothing throws.
#include "system/transfers/transfer_backend.h"
