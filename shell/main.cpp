/*
 * Hands the command line to arrancar; its result becomes the exit status.
 */
#include "arranque.h"

int main(int argc, char** argv) {
  return arrancar(argc, argv);
}
