// The settings jemalloc reads when the program starts; the build links
// jemalloc to the programs (never under the sanitizers) and this file with it.
//
// Transparent huge pages for its arenas: loading the catalogue fills a
// hundred megabytes of small records at once, and taking that memory in
// pages of 4 KB cost a quarter of the load in page faults (see
// bench/RESULTS.md). Where the system offers no huge pages this changes
// nothing.
extern "C" {
extern const char* malloc_conf;
const char* malloc_conf = "thp:always,metadata_thp:auto";
}
