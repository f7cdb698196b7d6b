// A message for the pages' live streams, made once and sent as it is to every stream: a short
// text as text, a long one compressed (raw deflate, a binary message the page inflates). The
// streams compress nothing of their own, so fifty viewers cost one compression, not fifty.
#pragma once

#include <memory>
#include <string>

namespace panelhost::web {

struct StreamFrame {
    std::string bytes;
    bool binary = false; // raw deflate of the text
};

using Message = std::shared_ptr<const StreamFrame>;

// Texts shorter than this go as they are: compressing them saves little and costs the page time.
constexpr std::size_t compressFrom = 2048;

Message makeFrame(std::string text);

} // namespace panelhost::web
