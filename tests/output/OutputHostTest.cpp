#include "RenderFixture.h"

#include "app/Hosts.h"
#include "output/OutputHost.h"

#include <QScopeGuard>

// The output reaches the controller through its host alone: with the host put aside, the image
// the controller holds is out of its reach, and nothing it is asked to do reaches the controller.
TEST_F(RenderFixture, WithoutTheControllersHostTheOutputHasNothingToWorkOn)
{
    load(gradient(40, 30));
    logic().metadata["app"] = "Terminal";
    ASSERT_TRUE(Exporter::compileImage(false));

    OutputHost::install(nullptr);
    auto putBack = qScopeGuard([] { installHosts(); });
    OutputHost& neutral = OutputHost::current();
    EXPECT_FALSE(Exporter::compileImage(false));
    EXPECT_EQ(events("oops").back()["message"], "No image to compile");
    EXPECT_FALSE(neutral.metadataValue(QStringLiteral("app")));
    EXPECT_FALSE(neutral.loadImage(gradient(4, 4), false));
    neutral.setMetadataValue(QStringLiteral("app"), std::nullopt);
    neutral.pinClosed(1);
    EXPECT_EQ(logic().metadata["app"], "Terminal");
    EXPECT_EQ(logic().imgPrecompiled->size(), QSize(40, 30));

    putBack.dismiss();
    installHosts();
    EXPECT_EQ(OutputHost::current().metadataValue(QStringLiteral("app")), QStringLiteral("Terminal"));
    EXPECT_TRUE(Exporter::compileImage(false));
}
