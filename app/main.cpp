// quantrel: entry point. (being written)
#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::fputs("quantrel\n", stdout);
  return 0;
}
