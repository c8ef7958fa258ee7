/* Included before every source of a release build: fortified libc calls at
   level 2, unless the builder's flags or the compiler itself chose a level
   already, which is then kept as it is. Fortification needs optimisation. */
#if defined(__OPTIMIZE__) && !defined(_FORTIFY_SOURCE)
#define _FORTIFY_SOURCE 2
#endif
