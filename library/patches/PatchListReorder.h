#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

/** The reorder of the device patch list: the selected rows move, in their old relative order,
    in front of the row at the insertion index; every other row keeps its relative order.
    Each step is told to log as one line ("Insert patch 3 into 0", "Remove patch: 5").
    Pure; any thread. */
struct PatchListReorder
{
    /** The list with the rows of selected (ascending, each inside the list) moved to the
        insertion index (0 .. size). The list unchanged when selected is empty or the index
        lies outside 0 .. size. */
    template <typename T>
    static std::vector<T> apply (std::vector<T> list, const std::vector<int>& selected, int insertion,
                                 const std::function<void (const std::string&)>& log)
    {
        const int size = (int)list.size();

        if (selected.empty() || insertion < 0 || insertion > size)
            return list;

        for (const auto row : selected)
            if (row < 0 || row >= size)
                return list;

        const int n = (int)selected.size();
        std::vector<int> removals;

        for (int k = n - 1; k >= 0; --k)
        {
            int s = selected[(size_t)k];

            // Each earlier insertion in front of s has moved it one place on.
            if (s >= insertion)
                s += (int)removals.size();

            list.insert (list.begin() + insertion, T (list[(size_t)s]));

            if (log)
                log ("Insert patch " + std::to_string (s) + " into " + std::to_string (insertion));

            const int r = selected[(size_t)k];
            removals.push_back (r < insertion ? r : r + n);
        }

        std::sort (removals.begin(), removals.end());

        for (auto it = removals.rbegin(); it != removals.rend(); ++it)
        {
            list.erase (list.begin() + *it);

            if (log)
                log ("Remove patch: " + std::to_string (*it));
        }

        return list;
    }

    /** The log that the list writes: each line to the standard output, flushed. */
    static void writeToStandardOutput (const std::string& line);
};
