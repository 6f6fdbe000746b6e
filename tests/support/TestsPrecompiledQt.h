// The headers the test programs over Qt read besides those of every test program, precompiled once
// for all of them when the build asks for it (QUENDAL_PCH, cmake/Quendal.cmake): Qt Core, Gui and
// Widgets as the Qt layers and their tests use them. Each test file still includes what it uses.
#pragma once

#include "TestsPrecompiled.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QWidget>
