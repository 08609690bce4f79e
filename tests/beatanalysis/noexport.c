/* A shared library that loads but lacks the tempo export. */
double SomethingElse(void) { return 1.0; }
