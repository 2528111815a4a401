# SPDX-License-Identifier: MIT
#
# Reproducible builds: the same commit gives the same library and programs in
# whatever folder it is checked out and built. The only paths that reach the
# binaries are the file names of __FILE__ and of the call-site records
# (numcon::Where), so those are written relative to the source root
# ("numcon/src/f48_add.cpp"). A run-time error location hashes the file's base
# name only, so it stays the same with or without this.
#
# Debug information keeps the real paths so that a debugger finds the sources;
# a package build that wants it reproducible as well passes
# -ffile-prefix-map=<build root>=. in CXXFLAGS, as dpkg-buildflags does.
add_compile_options("-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/="
                    "-fmacro-prefix-map=${PROJECT_BINARY_DIR}/=")
