#pragma once

#include "XQImage.h"

#include <functional>
#include <string>

namespace xq {

class LedraData;
class XQSubFiles;

// Images by id from the framework's stores, and images posted and observed through its
// notification centre (the user-info key "XQImage").
struct XQImageStores {
    static constexpr const char* userInfoKey = "XQImage";

    // The record store's blob of the id decoded; nullptr for an unknown id or bytes that are no
    // image. Blocking; the asynchronous form runs on the background queue and completes there.
    static XQImage::Ptr getXQImage(const LedraData& data, const std::string& withId);
    static void getXQImage(const LedraData& data, const std::string& withId,
                           std::function<void(XQImage::Ptr)> completion);

    // The sub-file of the id decoded; nullptr when there is none or it is no image. The store is
    // local: the completion runs at once, on the caller's thread.
    static XQImage::Ptr fromSubFiles(const XQSubFiles& subFiles, const std::string& id);
    static void getImage(const XQSubFiles& subFiles, const std::string& withId,
                         std::function<void(XQImage::Ptr)> completion);

    // Posts the image on the default centre under the keyword, with the sender as the object;
    // delivered synchronously on this thread.
    static void notify(const std::string& keyword, const void* sender, const XQImage::Ptr& image);
    // Adds one more handler, kept for the rest of the run, for the keyword's notifications from
    // any sender (`sender` does not narrow them): the callback gets the "XQImage" entry, or
    // nullptr when the notification carries none or something else under that key.
    static void observeImage(const void* sender, const std::string& keyword,
                             std::function<void(XQImage::Ptr)> callback);
};

} // namespace xq
