// Writes a binary file as a C array initialiser (one byte per entry) so that a
// committed table is compiled into the library.
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: vmsk_embedbin IN.bin OUT.inc\n");
    return 2;
  }
  FILE* in = fopen(argv[1], "rb");
  if (!in) {
    perror(argv[1]);
    return 1;
  }
  FILE* out = fopen(argv[2], "w");
  if (!out) {
    perror(argv[2]);
    fclose(in);
    return 1;
  }
  int c, n = 0;
  while ((c = fgetc(in)) != EOF) fprintf(out, "%d,%s", c, (++n % 32) ? "" : "\n");
  fprintf(out, "\n");
  fclose(in);
  return fclose(out) == 0 ? 0 : 1;
}
