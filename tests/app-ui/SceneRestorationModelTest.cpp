/*
 * Checks that the model signals a change of section or presentation revision once per real change,
 * and that a second model over the same folder picks up the recorded section once it is bound.
 */
#include "restoration/ui/SceneRestorationModel.hpp"
#include "support/TemporaryDirectory.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kestrune;
using kestrune::testing::TemporaryDirectory;

TEST(SceneRestorationModel, AnnouncesSectionAndRevisionOnlyWhenTheyMove) {
    TemporaryDirectory folder;
    SceneRestorationModel model(folder.path());
    QSignalSpy section(&model, &SceneRestorationModel::sectionChanged);
    QSignalSpy revision(&model, &SceneRestorationModel::presentationRevisionChanged);
    EXPECT_EQ(model.section(), QStringLiteral("photos"));  // the default, so selecting Collections moves it

    model.restoration().bind("5E0D1C8A-3B7F-4E3A-9C1D-2A6B7C8D9E0F");
    model.restoration().select(RestorationSection::collections);
    EXPECT_EQ(model.section(), QStringLiteral("collections"));
    EXPECT_EQ(model.sectionIndex(), 2);
    // Still one: binding an identifier with no record kept the default, so only the select moved
    // the section.
    EXPECT_EQ(section.count(), 1);

    model.restoration().select(RestorationSection::collections);  // the same again: no news
    EXPECT_EQ(section.count(), 1);
    EXPECT_EQ(revision.count(), 0);

    model.restoration().incrementPresentationRevision();
    EXPECT_EQ(model.presentationRevision(), 1);
    EXPECT_EQ(revision.count(), 1);

    // A second model bound to the same window comes back on the recorded section.
    SceneRestorationModel again(folder.path());
    // Attached before bind, because the restored section is announced there: photos to
    // collections, one signal.
    QSignalSpy againSection(&again, &SceneRestorationModel::sectionChanged);
    again.restoration().bind("5E0D1C8A-3B7F-4E3A-9C1D-2A6B7C8D9E0F");
    EXPECT_EQ(again.section(), QStringLiteral("collections"));
    EXPECT_EQ(againSection.count(), 1);
}
