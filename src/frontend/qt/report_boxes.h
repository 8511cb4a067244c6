// Shows the core's reports as message boxes: failed loads and saves as
// warnings with an OK button, host I/O errors as error boxes.
#pragma once

void ShowReportsAsMessageBoxes();
