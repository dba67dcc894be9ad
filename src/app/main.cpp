// Tollisk: a sound recorder with a time-shift buffer.

#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  return 0;
}
