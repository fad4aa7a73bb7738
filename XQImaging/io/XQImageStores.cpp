/*
 * Decodes images from the bytes that two stores hold under an id, and passes images through
 * notifications as an entry of the user info. The asynchronous record lookup runs the blocking one
 * in a background task. The posting and the observing side have to agree on the key and on the
 * exact type held under it.
 */
#include "XQImageStores.h"

#include "LedraData.h"
#include "XQNotify.h"
#include "XQQueue.h"
#include "XQSubFiles.h"

#include <memory>

namespace xq {

XQImage::Ptr XQImageStores::getXQImage(const LedraData& data, const std::string& withId) {
    auto result = data.getData(withId);
    if (!result)
        return nullptr;
    return XQImage::fromData(result->data, XQImage::AuxiliaryVars::create);
}

void XQImageStores::getXQImage(const LedraData& data, const std::string& withId,
                               std::function<void(XQImage::Ptr)> completion) {
    // The task shares ownership of its own LedraData object, so the caller's reference may end
    // before the task runs.
    auto store = std::make_shared<LedraData>(data);
    Queue::execute(Queue::Priority::high, [store, withId, completion = std::move(completion)] {
        XQImage::Ptr image = getXQImage(*store, withId);
        if (completion)
            completion(std::move(image));
    });
}

XQImage::Ptr XQImageStores::fromSubFiles(const XQSubFiles& subFiles, const std::string& id) {
    auto bytes = subFiles.data(id);
    if (!bytes)
        return nullptr;
    return XQImage::fromData(*bytes, XQImage::AuxiliaryVars::create);
}

void XQImageStores::getImage(const XQSubFiles& subFiles, const std::string& withId,
                             std::function<void(XQImage::Ptr)> completion) {
    XQImage::Ptr image = fromSubFiles(subFiles, withId);
    if (completion)
        completion(std::move(image));
}

void XQImageStores::notify(const std::string& keyword, const void* sender, const XQImage::Ptr& image) {
    XQNotify::UserInfo info;
    // The entry is stored as an XQImage::Ptr, and the any_cast in observeImage matches that exact
    // type only; another pointer type would reach the callback as nullptr.
    info[userInfoKey] = image;
    XQNotify::defaultCenter().post(keyword, sender, std::move(info));
}

void XQImageStores::observeImage(const void*, const std::string& keyword,
                                 std::function<void(XQImage::Ptr)> callback) {
    XQNotify::defaultCenter().addObserver(
        keyword, [callback = std::move(callback)](const XQNotify::Notification& n) {
            XQImage::Ptr image;
            if (n.userInfo)
                if (auto found = n.userInfo->find(userInfoKey); found != n.userInfo->end())
                    if (auto* held = std::any_cast<XQImage::Ptr>(&found->second))
                        image = *held;
            if (callback)
                callback(std::move(image));
        });
}

} // namespace xq
