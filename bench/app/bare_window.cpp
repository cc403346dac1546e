// The reference of the start-up benchmark: a bare Qt window of the program's default size
// that paints itself mid-grey on its first paint. Ends when it is killed.
#include <QApplication>
#include <QPainter>
#include <QWidget>

namespace {

class Bare : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x80, 0x80, 0x80));
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Bare window;
  window.resize(960, 640);
  window.show();
  return app.exec();
}
