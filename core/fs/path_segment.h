#pragma once
// Names built from outside text (shot names, template fields) that must stay inside their base folder.
#include "core/fbstring.h"

namespace kavo::fs {

struct path_template_replacement {
  fbstring key;    // the placeholder name without delimiters
  fbstring value;  // the text that replaces it
};

// One safe file or folder name: control bytes and "/:<>?\|* become "_", trailing spaces and dots go,
// and a reserved device name (con, prn, aux, nul, com1-9, lpt1-9, any case) gets a trailing "_" so the
// name also works on a shared Windows volume. May be empty.
fbstring sanitize_path_segment(const fbstring& segment);

// A relative path that cannot leave its base folder, never empty. "%key%" and "{key}" are replaced in
// vector order; absolute templates, drive letters and "~" fall back to `fallback` ("output" when empty);
// ".." and empty pieces are dropped. The result is at most 4096 bytes: a template whose text grows past
// that (itself or through its replacements) resolves as the fallback.
fbstring resolve_relative_path_template(const fbstring& templ, const fbstring& fallback,
                                        const fbvector<path_template_replacement>& replacements);

}  // namespace kavo::fs
