// Closes the AVX2 part that framework/dsp/avx2_begin.h opened.
#if defined(__x86_64__) || defined(__i386__)
#pragma GCC pop_options
#endif
