// Text drawing needs the font database, which needs a GUI application object.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <memory>

namespace {

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!QGuiApplication::instance()) {
            // Qt picks its platform while the application object is constructed, so the variable
            // has to be set first.
            qputenv("QT_QPA_PLATFORM", "offscreen");
            m_app = std::make_unique<QGuiApplication>(m_argc, m_argv);
        }
    }
    void TearDown() override { m_app.reset(); }

private:
    // QGuiApplication keeps references to argc and argv, so they live as members declared before
    // m_app, which is destroyed first.
    int m_argc = 1;
    char m_name[16] = "formula_tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QGuiApplication> m_app;
};

[[maybe_unused]] ::testing::Environment* const gEnv =
    ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace
