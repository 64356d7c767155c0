#pragma once
// The About box: the product's name and version, what it is for, who made it and how to
// reach them, and a link to the maker's home page. Created hidden at start-up and shown
// modally by Help > About as often as asked.

#include <QDialog>

class QLabel;
class QPushButton;
class QWidget;

class TForm_About : public QDialog {
 public:
  explicit TForm_About(QWidget* parent = nullptr);
  ~TForm_About() override;
  TForm_About(const TForm_About&) = delete;
  TForm_About& operator=(const TForm_About&) = delete;

  void FormCreate();
  // Opens the maker's home page (on the window thread); the box stays open.
  void Label1Click();
  // Closes the box, which ends its modal run.
  void Button1Click();

  QWidget* Panel1;
  QLabel* Label10;
  QPushButton* Button1;
  QWidget* Panel2;
  QWidget* Panel3;
  QLabel* Image2;
  QLabel* Label_NameVersion;
  QWidget* Panel5;
  QWidget* Panel4;
  QWidget* Panel7;
  QLabel* Label4;
  QWidget* Panel8;
  QLabel* Label6;
  QLabel* Label7;
  QLabel* Label11;
  QWidget* Panel9;
  QLabel* Label8;
  QLabel* Label9;
  QLabel* Label12;
  QWidget* Panel6;
  QLabel* Label2;
  QLabel* Label5;
  QLabel* Label13;
};

extern TForm_About* Form_About;
