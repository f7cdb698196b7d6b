// Makes the panel built against the second copy of the string library need its extra export:
// with the first copy in its place, the library does not load.
extern "C" int zarn_string_other_build();

namespace {

struct NeedsTheOtherStrings {
    NeedsTheOtherStrings() { mark = zarn_string_other_build(); }
    volatile int mark = 0;
};
NeedsTheOtherStrings needs;

} // namespace
