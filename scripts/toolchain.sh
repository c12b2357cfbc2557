# Sourced by the scripts: the one LLVM release of the fuzz build and of the
# format check. clang++, its sanitizer and libFuzzer runtime (libclang-rt) and
# clang-format are all of this version: a runtime of another release does not
# link with the compiler, and another clang-format formats differently.
TAVRIN_LLVM_VERSION=14
