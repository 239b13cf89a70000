// Placeholder until the main window lands: the GUI program reports that it is not built yet.
#include <cstdio>

int main() {
  std::puts("vemaro: the window is not built yet; use vemaro-cli --help");
  return 0;
}
