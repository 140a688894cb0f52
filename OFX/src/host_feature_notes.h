#pragma once
// The debug log's record of the optional host features this host lacks: those its description tells,
// once per load, and the per-render properties of one host's own that other hosts leave out, once per
// process.
#include "OFX/support/ofx_host_description.h"

void note_missing_host_features(const OFX::ImageEffectHostDescription& host);

// A render whose arguments carry no eye to render: the left eye, or a mono render.
void note_render_without_eye();
// A render whose source clip has no thumbnail flag: not a thumbnail.
void note_clip_without_thumbnail_flag();
