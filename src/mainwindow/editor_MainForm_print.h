#pragma once
// The Print command's printer question (KyPrintDialog) lives with the print
// controller.
#include "mainwindow/controllers/KyPrintController.h"
