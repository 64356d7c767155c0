#include "app/about_form.h"

#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "app/label_click.h"
#include "app/update_check.h"
#include "platform/open_url.h"

// Set by each constructor, and cleared only by the destructor of the box it still names.
TForm_About* Form_About = nullptr;

namespace {

// Form colours are TColor values, 0x00BBGGRR.
QColor FromTColor(uint32_t c) { return QColor(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF)); }

constexpr uint32_t kPanel1Color = 8289918;
constexpr uint32_t kLinkColor = 16496763;
constexpr uint32_t kTextColor = 15132390;
constexpr uint32_t kRuleColor = 11579568;
constexpr uint32_t kUnderscoreColor = 6710886;
constexpr uint32_t kHeadingColor = 0xFFFFFF;

// Drawn as a label under each section's text, this row of underscores serves as a horizontal rule
// in kUnderscoreColor.
const char kRule[] = "________________________________________________________________";

// Positions are absolute in the parent; without a colour no background is filled, so the parent's
// colour shows through.
QWidget* MakePanel(QWidget* parent, const char* name, QRect place, const uint32_t* color = nullptr) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(name);
  panel->setGeometry(place);
  if (color) {
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, FromTColor(*color));
    panel->setPalette(palette);
  }
  return panel;
}

// A label that shows its own font and colour whatever the visual style says. The style sheet
// carries the font too: one that names no font lets the style's font through.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QPoint at, int pixels,
                  uint32_t color, const char* extra = "") {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; "
                                      "font-family: 'Segoe UI'; font-size: %2px; %3 }")
                           .arg(FromTColor(color).name())
                           .arg(pixels)
                           .arg(QString::fromUtf8(extra)));
  label->move(at);
  // Polishing first applies the style sheet, so adjustSize measures the text in the sheet's font
  // and size rather than the default one.
  label->ensurePolished();
  label->adjustSize();
  return label;
}

}  // namespace

TForm_About::TForm_About(QWidget* parent) : QDialog(parent) {
  // The window library sets the unit's reference as the form is made.
  Form_About = this;
  setObjectName("Form_About");
  setWindowTitle("About Lunedra");
  // Everything below is placed in absolute pixels for this 684 by 391 area; the bottom strip is 50
  // pixels high, so the upper part ends at 341.
  setFixedSize(684, 391);
  QFont formFont("Segoe UI");
  formFont.setPixelSize(12);
  setFont(formFont);
  setAutoFillBackground(true);  // the colour of button faces, the palette's Button

  QPalette face = palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  setPalette(face);

  const QString home = QString::fromStdU16String(MakerHomePage());
  // The maker's mail domain is its web host without the "www." and any port.
  QString domain = QString::fromStdU16String(CurrentWebSite().host).section(':', 0, 0);
  // A host that is empty or only a port leaves the domain empty, which hides the email section
  // below.
  if (domain.startsWith("www.")) domain.remove(0, 4);

  // The strip spans the full width from y 341, the bottom 50 pixels.
  Panel1 = MakePanel(this, "Panel1", {0, 391 - 50, 684, 50}, &kPanel1Color);
  Label10 = MakeLabel(Panel1, "Label10", home, {17, 15}, 15, kLinkColor,
                      "font-style: italic; text-decoration: underline;");
  Label10->setCursor(Qt::PointingHandCursor);
  Button1 = new QPushButton("Ok", Panel1);
  Button1->setObjectName("Button1");
  Button1->setGeometry(577, 10, 90, 31);

  // Panel2 fills the rest; Panel3 is its 200-pixel left column and Panel4 the remaining 484
  // pixels, so the two meet at x 200.
  Panel2 = MakePanel(this, "Panel2", {0, 0, 684, 391 - 50});
  Panel3 = MakePanel(Panel2, "Panel3", {0, 0, 200, 341});
  Image2 = new QLabel(Panel3);
  Image2->setObjectName("Image2");
  Image2->setGeometry(22, 30, 150, 150);
  Image2->setAlignment(Qt::AlignCenter);
  Image2->setScaledContents(true);
  Image2->setPixmap(QPixmap(":/about_logo.png"));
  // Its width is fixed to 150 and its text centred, so the name sits under the 150-pixel logo,
  // which starts at the same x.
  Label_NameVersion = MakeLabel(Panel3, "Label_NameVersion", "Lunedra x64", {22, 203}, 13, kTextColor);
  Label_NameVersion->setFixedWidth(150);
  Label_NameVersion->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  // A one-pixel-wide panel at x 199, the last column of Panel3, draws the vertical rule between
  // the columns.
  Panel5 = MakePanel(Panel3, "Panel5", {199, 0, 1, 341}, &kRuleColor);

  Panel4 = MakePanel(Panel2, "Panel4", {200, 0, 484, 341});
  // The version text takes the top 96 pixels, and the first section starts right there.
  Panel7 = MakePanel(Panel4, "Panel7", {0, 0, 484, 96});
  Label4 = MakeLabel(Panel7, "Label4",
                     "Lunedra Version " + QString::fromStdU16String(VersionText(GetProductVersion())) +
                         "\nCopyright (C) Velmora3D. All rights reserved.",
                     {19, 20}, 16, kTextColor);

  // Each entry names the member pointers to fill, so one loop creates a panel and its three labels
  // and stores them in the named fields.
  struct Section {
    QWidget** panel;
    const char* panelName;
    int top, height;
    QLabel** heading;
    const char* headingName;
    const char* headingText;
    QLabel** text;
    const char* textName;
    QString textText;
    QLabel** rule;
    const char* ruleName;
  };
  // The sections stack without gaps: 96 plus 75 gives 171, plus 75 gives 246, and 246 plus 84 ends
  // at 330, inside Panel4's 341 pixels. The email text is empty when there is no domain.
  const Section sections[] = {
      {&Panel8, "Panel8", 96, 75, &Label6, "Label6", "Created by", &Label7, "Label7", "The Velmora3D team",
       &Label11, "Label11"},
      {&Panel9, "Panel9", 171, 75, &Label8, "Label8", "Usage", &Label9, "Label9",
       "        Software for creating 3D scenes and rendering realistic images.", &Label12, "Label12"},
      {&Panel6, "Panel6", 246, 84, &Label2, "Label2", "Email", &Label5, "Label5",
       domain.isEmpty() ? QString() : "support@" + domain, &Label13, "Label13"},
  };
  // Inside each section the heading sits at y 4, the text at 28 and the underscore rule at 44.
  for (const Section& s : sections) {
    *s.panel = MakePanel(Panel4, s.panelName, {0, s.top, 484, s.height});
    *s.heading =
        MakeLabel(*s.panel, s.headingName, s.headingText, {19, 4}, 16, kHeadingColor, "font-weight: bold;");
    *s.text = MakeLabel(*s.panel, s.textName, s.textText, {19, 28}, 13, kTextColor);
    *s.rule = MakeLabel(*s.panel, s.ruleName, kRule, {19, 44}, 13, kUnderscoreColor);
  }

  // Without the maker's web host there is no address to show or to write to: the box leaves
  // those lines out instead of showing them empty.
  if (home.isEmpty()) Label10->hide();
  if (domain.isEmpty()) Panel6->hide();

  // OnLabelClick ties a click on Label10 to Label1Click, and Button1's clicked signal goes to
  // Button1Click, both bound to this box.
  OnLabelClick(Label10, [this] { Label1Click(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  // Runs after every widget exists, so the name label ends with the text FormCreate sets rather
  // than the one it was made with.
  FormCreate();
}

// Only a box the global still names clears it, so destroying an older box does not null the
// reference to a newer one.
TForm_About::~TForm_About() {
  if (Form_About == this) Form_About = nullptr;
}

void TForm_About::FormCreate() { Label_NameVersion->setText("Lunedra x32"); }

void TForm_About::Label1Click() { open_url::Open(MakerHomePage()); }

void TForm_About::Button1Click() { close(); }
