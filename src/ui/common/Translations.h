#pragma once
// Qt's own texts (edit menus, the calendar, standard buttons) in Russian, like the window's.

// Russian as the default locale (month and day names, Monday first) and Qt's Russian
// translations from the system's Qt translations folder. Once per process; false when the
// translations could not be loaded (the package missing): the window still runs, in part English.
bool InstallRussianTranslations();
