/* The entry point of the test images: they are read, never run, and need no
   C runtime. */
int Entry(void) { return 0; }
