// Text watermarks are drawn with QPainter, which needs a QGuiApplication. Every test
// of this program runs with one (offscreen platform unless the environment says else).
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <cstdlib>

namespace {

class QtGuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    app_ = new QGuiApplication(argc_, argv_);
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  int argc_ = 1;
  char name_[16] = "test_edit";
  char* argv_[2] = {name_, nullptr};
  QGuiApplication* app_ = nullptr;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtGuiEnvironment);

}  // namespace
