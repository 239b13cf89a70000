#pragma once
// The program's version record: four 16-bit numbers from the project version, given
// to this library as compile definitions by the build.
#if !defined(VEMARO_VERSION_MAJOR) || !defined(VEMARO_VERSION_MINOR) || \
    !defined(VEMARO_VERSION_RELEASE) || !defined(VEMARO_VERSION_BUILD)
#error "the build must define the VEMARO_VERSION_* numbers"
#endif
