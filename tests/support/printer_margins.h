// A printer's margins: how near each edge of the paper it can print, as
// its model writes them (`margins LEFT TOP RIGHT BOTTOM`, in ten-thousandths
// of an inch, in the page's own reading frame). One value serves the model
// edit that gives a printer its margins and the tests that reckon where its
// pages land (the sheet model, the page oracle).
#pragma once

namespace qvtest {

struct PrinterMargins {
    int left = 2500, top = 2500, right = 2500, bottom = 2500;

    // A margin in dots at `dpi`.
    static double dots(int margin, int dpi = 600) { return margin * static_cast<double>(dpi) / 10000; }
    // How much narrower and shorter the printable area is than the stock
    // models' (a quarter inch on every side), in dots at `dpi`.
    double narrowerBy(int dpi = 600) const { return dots(left + right - 5000, dpi); }
    double shorterBy(int dpi = 600) const { return dots(top + bottom - 5000, dpi); }
    bool operator==(const PrinterMargins&) const = default;
};

namespace model {
// The stock models' quarter inch on every side.
inline constexpr PrinterMargins kStockMargins{};
// Three quarters of an inch on the right and half an inch at the bottom.
inline constexpr PrinterMargins kUnevenMargins{2500, 2500, 7500, 5000};
// The same with a tenth of an inch on the left and at the top: narrower
// than where a PCL printer's own logical page begins on a landscape page
// (a fifth of an inch).
inline constexpr PrinterMargins kNarrowMargins{1000, 1000, 7500, 5000};
}  // namespace model

}  // namespace qvtest
