#include "app/run.hpp"

int main(int argc, char** argv) {
  return kr::run(argc, argv);
}
