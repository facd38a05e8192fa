// The main window's banner at its foot, the two pictures it picks from, and
// the About component, with the values of the window's design.

#include <QVBoxLayout>

#include "Mainu.h"
#include "app/BannerArt.h"

namespace kv {

namespace {

// The maker's web site; only the two page paths are fixed.
constexpr const char* kMakerHome = "https://www.example.com/";
constexpr const char* kLinksPage = "https://www.example.com/linkc.html";
constexpr const char* kProductPage = "https://www.example.com/prodb.html";

// The About document: rich text in code page 1252, Arial with Times New Roman
// also in the font table.
const std::vector<std::string> kAboutDocument = {
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033",
    "{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\froman\\fcharset0 Times New Roman;}}",
    "\\viewkind4\\uc1\\pard\\b\\i\\f0\\fs28 Example Software Works:\\par",
    "\\i0\\fs72 Kalvane\\par",
    "\\b0\\fs24\\par",
    "Version 2.1\\par",
    "\\par",
    "\\'a9 1997-2024 Example Software Works\\par",
    "Written by the Kalvane team\\par",
    "All rights reserved.\\par",
    "\\par",
    "\\par",
    "}",
};

qt::ImageBox* hiddenPicture(QWidget* parent, const char* name, const QImage& picture) {
    auto* image = new qt::ImageBox(parent);
    image->setObjectName(QString::fromLatin1(name));
    image->setGeometry(0, 0, 468, 60);
    image->setPicture(picture);
    image->hide();
    return image;
}

}  // namespace

void TForm1::buildBannerAndAbout(ILinkOpener& links) {
    Image2_ = hiddenPicture(Panel3_, "Image2", qt::linksBanner());
    Image4_ = hiddenPicture(Panel3_, "Image4", qt::productBanner());

    banner1_ = new Tbanner(this, Panel3_);
    banner1_->setObjectName(QStringLiteral("banner1"));
    banner1_->setLinkOpener(&links);
    banner1_->setGeometry(1, 1, 589, 62);
    banner1_->setShowHtml(true);
    banner1_->setSourceimage(Tsourcetype::stlistofimages);
    tcfont font;
    font.font = QFont(QStringLiteral("MS Sans Serif"));
    font.font.setPixelSize(11);
    font.font.setUnderline(true);
    font.color = QColor(0, 0, 255);
    banner1_->setFonthtml(font);
    banner1_->setListofimages({"image2", "image4"});
    // Filling the panel's client area.
    auto* fill = new QVBoxLayout(Panel3_);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(banner1_);
    banner1_->setHtmlstr(kProductPage);
    banner1_->setHtmlstrs({kLinksPage, kProductPage});
    banner1_->setPicture(qt::blankBannerPicture());

    About2_ = new TAbout(this);
    About2_->setObjectName(QStringLiteral("About2"));
    About2_->setLinkOpener(&links);
    About2_->setAboutLines(kAboutDocument);
    About2_->sethtmlstr(kMakerHome);
}

}  // namespace kv
