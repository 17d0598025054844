// Entry point of the recognition stress run (scripts/stress-recognition): the recognition tests
// alone, built without the rest of the program so that a sanitizer build stays small.
#include <gtest/gtest.h>

#include <QGuiApplication>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
