// One export more than the string library has: built into a second copy of it, under the same
// file name, for the test of builds whose string libraries differ.
extern "C" __attribute__((visibility("default"))) int zarn_string_other_build() {
    return 2;
}
