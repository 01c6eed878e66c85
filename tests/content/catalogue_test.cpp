// The built-in catalogue reads as a catalogue reply whose entries are the
// built-in soundsets, grouped by campaigns, with their background pictures.
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <set>

#include "app/quorvane.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "tests/content/content_fixture.h"

namespace content_test {
namespace {

TEST(BuiltinCatalogue, IsAReplyListingThreeBuiltInSoundsetsWithDocuments) {
    const Catalogue& cat = LoadCatalogue();
    ASSERT_EQ(cat.error, "");
    platform::XmlNode root = cat.doc.Root();
    EXPECT_EQ(root.Name(), "Response");
    auto chapters = Children(root, "Chapters");
    ASSERT_EQ(chapters.size(), 1u);
    auto entries = Children(chapters[0], "ChapterOptions");
    ASSERT_EQ(entries.size(), 3u);
    std::set<std::string> slugs;
    for (auto e : entries) {
        std::string slug = ChildText(e, "Slug");
        SCOPED_TRACE(slug);
        // The second member of the result is false when the slug was already in the set.
        EXPECT_TRUE(slugs.insert(slug).second) << "slugs must be unique";
        EXPECT_NE(ChildText(e, "Title"), "");
        EXPECT_EQ(ChildText(e, "IsBundled"), "true");
        // A built-in entry has nothing to download.
        EXPECT_EQ(ChildText(e, "DownloadURL"), "");
        platform::DateTime when;
        EXPECT_TRUE(platform::ParseXsDateTime(ChildText(e, "DownloadUpdated"), when));
        // Background addresses must be non-empty, or the player never falls
        // back to the built-in picture.
        EXPECT_NE(ChildText(e, "BackgroundImage"), "");
        EXPECT_NE(ChildText(e, "InactiveBackgroundImage"), "");
    }
    // LoadSoundsets finds each document by the catalogue's slug, so the slug written inside the
    // document has to agree with it.
    for (const BuiltinSoundset& s : LoadSoundsets()) {
        SCOPED_TRACE(s.slug);
        ASSERT_NE(s.chapter, nullptr) << s.error;
        EXPECT_EQ(s.chapter->Slug, s.slug);
    }
}

TEST(BuiltinCatalogue, ListsEachSoundsetsMoodsAndElementsForSearch) {
    const Catalogue& cat = LoadCatalogue();
    ASSERT_EQ(cat.error, "");
    auto entries = Children(Children(cat.doc.Root(), "Chapters").at(0), "ChapterOptions");
    const auto& soundsets = LoadSoundsets();
    // Entry i and soundset i belong together because LoadSoundsets walks the same entries in order
    // and adds one item for each, even when its document cannot be read. Equal sizes make the
    // indexing below valid.
    ASSERT_EQ(entries.size(), soundsets.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(soundsets[i].slug);
        ASSERT_NE(soundsets[i].chapter, nullptr);
        std::vector<std::string> moods, elements, wantMoods, wantElements;
        std::string scratch;
        // at(0) throws when the Moods element is absent, which fails the test, whereas an element
        // that is present but empty gives an empty list to compare. Each text is copied into its
        // own string before scratch is used again.
        for (auto m : Children(Children(entries[i], "Moods").at(0), "Mood"))
            moods.emplace_back(m.Text(scratch));
        for (auto e : Children(Children(entries[i], "Elements").at(0), "Element"))
            elements.emplace_back(e.Text(scratch));
        for (auto& m : soundsets[i].chapter->Moods)
            wantMoods.push_back(m->Title);
        for (auto& e : soundsets[i].chapter->Elements())
            wantElements.push_back(e->Title);
        // Comparing vectors checks the order as well as the titles: the same moods in another
        // order would fail.
        EXPECT_EQ(moods, wantMoods);
        EXPECT_EQ(elements, wantElements);
    }
}

TEST(BuiltinCatalogue, CampaignsGroupOnlyListedSoundsetsAndCoverAll) {
    const Catalogue& cat = LoadCatalogue();
    ASSERT_EQ(cat.error, "");
    // One set takes what the catalogue lists, the other what the campaigns mention. Being sets,
    // they allow a soundset to appear in more than one campaign.
    std::set<std::string> listed, grouped;
    for (const BuiltinSoundset& s : LoadSoundsets())
        listed.insert(s.slug);
    auto campaigns = Children(Children(cat.doc.Root(), "Campaigns").at(0), "Campaign");
    ASSERT_FALSE(campaigns.empty());
    std::set<std::string> names;
    for (auto c : campaigns) {
        std::string name = ChildText(c, "Name");
        SCOPED_TRACE(name);
        EXPECT_TRUE(names.insert(name).second) << "a repeated name replaces the earlier category";
        std::string scratch;
        for (auto s : Children(c, "Soundset")) {
            std::string slug(s.Text(scratch));
            EXPECT_TRUE(listed.count(slug)) << slug << " is not in the catalogue";
            grouped.insert(slug);
        }
    }
    // The loop has shown that the campaigns name nothing unlisted; equality adds the other
    // direction, since a soundset in no campaign would be missing from grouped.
    EXPECT_EQ(grouped, listed);
}

TEST(BuiltinCatalogue, AcceptsThisPlayerVersion) {
    const Catalogue& cat = LoadCatalogue();
    ASSERT_EQ(cat.error, "");
    // A minimum above the player would sign the user out; a latest version
    // above it would offer an update at every start without a network.
    EXPECT_TRUE(Quorvane::checkMinimumVersion(ChildText(cat.doc.Root(), "MinimumVersion")));
    // Cleared by hand because setLatestVersion does not lower the flag; a value left by an earlier
    // test would fail the check below.
    Quorvane::updateAvailable = false;
    Quorvane::setLatestVersion(ChildText(cat.doc.Root(), "LatestVersion"));
    EXPECT_FALSE(Quorvane::updateAvailable);
}

TEST(BuiltinCatalogue, BackgroundsAreFoundUnderTheDigestOfTheSlug) {
    // IMG_Init returns a mask of the formats it has ready, so the result is cut down to the JPEG
    // bit before comparing. PNG is requested too, but its absence does not fail the test.
    ASSERT_EQ(IMG_Init(IMG_INIT_JPG | IMG_INIT_PNG) & IMG_INIT_JPG, IMG_INIT_JPG);
    ASSERT_FALSE(LoadSoundsets().empty());
    for (const BuiltinSoundset& s : LoadSoundsets()) {
        for (const std::string& name : {s.slug, s.slug + "-inactive"}) {
            SCOPED_TRACE(name);
            // The digest is taken over the whole name, suffix included. The inactive picture
            // therefore has an unrelated file name, which cannot be made by adding "-inactive" to
            // the digest of the slug.
            auto file = platform::FindResource("Chapters/images/" + platform::Md5Hex(name));
            ASSERT_TRUE(file.has_value());
            SDL_Surface* img = IMG_Load(file->c_str());
            ASSERT_NE(img, nullptr) << IMG_GetError();
            EXPECT_EQ(img->w, 1280);
            EXPECT_EQ(img->h, 800);
            // The surface belongs to the caller, so it is released in each round. A failed load
            // has already left the test and has nothing to free.
            SDL_FreeSurface(img);
        }
    }
}

}  // namespace
}  // namespace content_test
