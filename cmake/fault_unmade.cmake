# The test of a fault variant that could not be made: it fails, saying why.
#   cmake -DWHY=reason -P fault_unmade.cmake
string(REPLACE "\\n" "\n" why "${WHY}")
message(FATAL_ERROR "${why}")
