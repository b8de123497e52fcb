#include "app/app_entry.h"

int main(int argc, char** argv) {
  nimbar::NimbarPanelCore core;
  return nimbar::nimbarAppMain(argc, argv, core);
}
