/* A stand-in codec library that reports an older major version (58), so a test can
   see the loader refuse a run-time library that does not match its headers. */
unsigned avcodec_version(void) { return (58u << 16) | (134u << 8) | 100u; }
