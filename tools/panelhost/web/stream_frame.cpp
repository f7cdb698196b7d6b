#include "stream_frame.h"

#include <boost/beast/zlib/deflate_stream.hpp>
#include <boost/beast/zlib/error.hpp>

namespace panelhost::web {

namespace zlib = boost::beast::zlib;

Message makeFrame(std::string text) {
    auto frame = std::make_shared<StreamFrame>();
    if (text.size() < compressFrom) {
        frame->bytes = std::move(text);
        return frame;
    }
    zlib::deflate_stream deflate;
    // Level 6 with the whole window: the updates are JSON, alike from one to the next.
    deflate.reset(6, 15, 8, zlib::Strategy::normal);
    std::string out(deflate.upper_bound(text.size()) + 64, '\0');
    zlib::z_params z;
    z.next_in = text.data();
    z.avail_in = text.size();
    z.next_out = out.data();
    z.avail_out = out.size();
    boost::system::error_code ec;
    deflate.write(z, zlib::Flush::finish, ec);
    if ((ec && ec != zlib::error::end_of_stream) || z.avail_in != 0) {
        frame->bytes = std::move(text); // sent plain rather than not at all
        return frame;
    }
    out.resize(z.total_out);
    frame->bytes = std::move(out);
    frame->binary = true;
    return frame;
}

} // namespace panelhost::web
