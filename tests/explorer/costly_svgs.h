#pragma once
// SVG icons that cost the icon drawer more than an icon may, shared by its tests.

#include <string>

// 165 bytes: a line dashed into 200,000 pieces per unit of its width (processor time).
inline const std::string kDashedLineSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">"
    "<line x1=\"0\" y1=\"8\" x2=\"2000\" y2=\"8\" stroke=\"#000\" stroke-dasharray=\"0.01\"/></svg>";

// A line of thousands of round joins as wide as a million units: each join a thousand edges, more
// than the drawer's memory holds.
inline std::string RoundJoinsSvg() {
    std::string points;
    for (int i = 0; i < 12000; ++i)
        points += std::to_string(i % 16) + "," + std::to_string(i * 7 % 16) + " ";
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\"><polyline "
           "points=\"" +
           points + "\" fill=\"none\" stroke=\"#000\" stroke-linejoin=\"round\" stroke-width=\"1e6\"/></svg>";
}
