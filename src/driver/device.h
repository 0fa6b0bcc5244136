// GDevice: the platform-neutral half of one printer device (one PDEV), with
// the printer data as its virtual base. It turns the job's settings into job
// flags, builds the commands that mark document and page boundaries, and
// hands every command and graphic to the root of the device's peripheral
// chain. The NT device derives from it and drives it from the entry points.
//
// Until the printer data carries the settings tree, the device keeps its own
// settings root (a composite of groups found by id; see driver_constants.h).
#pragma once

#include <cstdint>

#include "classlib/cstring.h"
#include "classlib/wstring.h"
#include "driver/printer_data.h"

class GAttributeComposite;
class GCommand;
class GMedia;
class GPeripheral;
class GState;

class GDevice : public virtual GPrinterData {
public:
    GDevice() = default;
    ~GDevice() override;

    // The device itself.
    GDevice* device() override;
    // Prepares a kept device for another use.
    void reset(GPrinterIdentity* identity) override;
    void releaseJobResources() override;

    // --- Settings.
    // The settings root (null when none was given) and its replacement; the
    // device owns it.
    GAttributeComposite* settings() const { return settings_; }
    void setSettings(GAttributeComposite* root);
    // Hands the settings root over to the caller.
    GAttributeComposite* takeSettings();
    // A group of the settings root, or null.
    GAttributeComposite* settingsGroup(uint32_t group) const;
    // The 16-bit value of attribute `id` in `group`, or `fallback` when the
    // group or a value attribute with that id is missing.
    int valueOf(uint32_t group, uint32_t id, int fallback) const;
    // Sets (inserting when missing) a value attribute of a group; 0 when the
    // group is missing.
    int setValue(uint32_t group, uint32_t id, int16_t value);

    // --- Job set-up, commands and submission (status results: 0 success).
    virtual int loadJobSettings();
    virtual int isAborted();
    void setAborted() { aborted_ = 1; }
    // The root of the peripheral chain, or null.
    GPeripheral* rootChain() const;
    virtual GState* buildDocumentState();
    virtual GCommand* createDocumentStart(const RWWString& documentName, const RWWString& portName);
    virtual GCommand* createDocumentEnd();
    virtual GCommand* createPageStart();
    virtual GCommand* createPageEnd();
    virtual uint16_t submitPendingPageStart();
    // 0 here: nothing held back.
    virtual uint16_t pendingError();
    // Submits a graphic, first the page start it may need; on a failure
    // before the chain the graphic is deleted.
    virtual uint16_t submitGraphic(GCommand* command);
    // Gives the command to the chain (which takes it) and answers the first
    // error the chain reports; on an error the job is aborted through the
    // chain and the device state becomes aborted.
    virtual uint16_t submit(GCommand* command);
    // Sets the job's copy count within the range the printer allows and
    // answers the previous count.
    virtual int setCopyCount(int16_t& requested, int16_t& granted);
    // Spreads the copy count over document and page settings.
    virtual void copyParameters();
    virtual uint16_t submitDocumentStart();
    virtual void endJob();
    // The default job profile composite (379 holding 382 = 2).
    virtual GAttributeComposite* jobSettings();
    // Null here: no job profile.
    virtual GAttributeComposite* collectJobSettings();

    // --- Paper sizes: a new media the caller owns, or null when the form,
    // the media pool or the match is missing.
    // For the settings' orientation and resolution.
    virtual GMedia* paperSize(int32_t paperId);
    virtual GMedia* imageableArea(int32_t paperId, int xdpi, int ydpi, int orientation);
    // Replaces `media` by a copy with the printer's margins applied.
    virtual void applyMargins(GMedia*& media);
    // Turns `media` to `orientation` (0, 90, 180, 270) in place; keeps it
    // when no media for that orientation exists.
    void setMediaOrientation(GMedia* media, int orientation);

    // 1 when the settings ask for rasterised output of this kind.
    int rendersAsRaster(int forText) const;

    // --- State words (read by the NT device's call-order check).
    int state() const { return state_; }
    void setState(int s) { state_ = s; }
    int inPage() const { return inPage_; }
    int pageStartPending() const { return pageStartPending_; }
    int documentStartPending() const { return documentStartPending_; }
    int documentStarted() const { return documentStarted_; }
    uint32_t pageCount() const { return pageCount_; }
    int channelMode() const { return channelMode_; }
    int ignoreOutput() const { return ignoreOutput_; }
    int textFlag() const { return textFlag_; }
    int printTextInBlack() const { return printTextInBlack_; }
    int rasterMode() const { return rasterMode_; }
    int surfaceColorMode() const { return surfaceColorMode_; }
    int monochromeSurface() const { return monochromeSurface_; }
    int firstPageOverride() const { return firstPageOverride_; }
    void setFirstPageOverride(int v) { firstPageOverride_ = v; }
    // The printer data's reset-chain mark: the next document start resets
    // the chain.
    int resetChainMark() const { return resetChainMark_; }
    void setResetChainMark(int v) { resetChainMark_ = v; }
    const RWWString& documentName() const { return documentName_; }
    const RWWString& jobPortName() const { return jobPortName_; }
    const RWWString& storedJobName() const { return storedJobName_; }
    const RWCString& userName() const { return userName_; }

protected:
    int state_ = 0;
    int inPage_ = 0;
    int pageStartPending_ = 0;
    int documentStartPending_ = 0;
    int documentStarted_ = 0;
    int channelMode_ = 0;
    int ignoreOutput_ = 0;
    int aborted_ = 0;
    int firstPageOverride_ = 0;
    int resetChainMark_ = 0;
    uint32_t pageCount_ = 0;
    RWWString documentName_;
    RWWString jobPortName_;
    RWWString storedJobName_;
    RWCString userName_;

private:
    GAttributeComposite* settings_ = nullptr;
    int textFlag_ = 0;
    int printTextInBlack_ = 0;
    int rasterMode_ = 1;
    int surfaceColorMode_ = 0;
    int monochromeSurface_ = 0;
    int layoutFlags_ = 0x8000;
};
