// The names of the viewer's toolbar and menu model: the dictionary keys, the item and entry types, and
// the action names that toolbar buttons, menu entries, sliders, the player panel and the application's
// viewer commands send to `QDViewerWithActions::performAction`. The model builder, the action
// dispatcher, the toolbar and its menus all use these constants, so a name is written once.
//
// Plain character arrays: wrap them with NString::constantStringNoRetain (or NSTR on a literal) for the
// foundation's collections and with QString::fromLatin1 for Qt.
#pragma once

// ---- keys ----
constexpr char kQDModelKeyItems[] = "items";
constexpr char kQDModelKeyIsDisabled[] = "isDisabled";
constexpr char kQDModelKeyType[] = "type";
constexpr char kQDModelKeyTitle[] = "title";
constexpr char kQDModelKeyIsActive[] = "isActive";
constexpr char kQDModelKeyIsExclusive[] = "isExclusive";
constexpr char kQDModelKeyAction[] = "action";
constexpr char kQDModelKeyParam[] = "param";
constexpr char kQDModelKeyChildren[] = "children";
constexpr char kQDModelKeyMenuForm[] = "menuForm";
constexpr char kQDModelKeyValues[] = "values";
constexpr char kQDModelKeyValueMin[] = "valueMin";
constexpr char kQDModelKeyValueMax[] = "valueMax";
constexpr char kQDModelKeyValueSelected[] = "valueSelected";
// The parameter of "displayModeSelect".
constexpr char kQDModelKeyDisplayNum[] = "displayNum";
constexpr char kQDModelKeyModeID[] = "modeID";

// ---- entry and item types ----
constexpr char kQDModelTypeButton[] = "button";
constexpr char kQDModelTypeMenuItem[] = "menuitem";
constexpr char kQDModelTypeSubmenu[] = "submenu";
constexpr char kQDModelTypeSeparator[] = "separator";
// Groups of buttons.
constexpr char kQDModelTypeClipboardButton[] = "clipboardButton";
constexpr char kQDModelTypeZoomButtons[] = "zoomButtons";
constexpr char kQDModelTypeControlObserveButtons[] = "controlObserveButtons";
constexpr char kQDModelTypeLockButtons[] = "lockButtons";
constexpr char kQDModelTypeFtButton[] = "ftButton";
constexpr char kQDModelTypeChatButton[] = "chatButton";
constexpr char kQDModelTypeScreenshotButton[] = "screenshotButton";
constexpr char kQDModelTypeCadButton[] = "cadButton";
constexpr char kQDModelTypeConnectionInfoButton[] = "connectionInfoButton";
// Selectors.
constexpr char kQDModelTypeDisplaySelector[] = "displaySelector";
constexpr char kQDModelTypeScaleSelector[] = "scaleSelector";
constexpr char kQDModelTypeOtherSelector[] = "otherSelector";
// Sliders.
constexpr char kQDModelTypeQualitySlider[] = "qualitySlider";
constexpr char kQDModelTypeSsQualitySlider[] = "ssQualitySlider";
constexpr char kQDModelTypeBppSlider[] = "bppSlider";
// Spacing and the recording label.
constexpr char kQDModelTypeSpace[] = "space";
constexpr char kQDModelTypeFlex[] = "flex";
constexpr char kQDModelTypeRecLabel[] = "recLabel";

// ---- actions ----
constexpr char kQDActionObserveModeToggle[] = "observeModeToggle";
constexpr char kQDActionObserveMode[] = "observeMode";
constexpr char kQDActionControlMode[] = "controlMode";
constexpr char kQDActionZoomActual[] = "zoomActual";
constexpr char kQDActionZoomFit[] = "zoomFit";
constexpr char kQDActionClipboardAutosyncToggle[] = "clipboardAutosyncToggle";
constexpr char kQDActionClipboardAutosyncEnable[] = "clipboardAutosyncEnable";
constexpr char kQDActionClipboardAutosyncDisable[] = "clipboardAutosyncDisable";
constexpr char kQDActionClipboardSend[] = "clipboardSend";
constexpr char kQDActionClipboardGet[] = "clipboardGet";
constexpr char kQDActionScreenLock[] = "screenLock";
constexpr char kQDActionScreenUnlock[] = "screenUnlock";
constexpr char kQDActionScreenshot[] = "screenshot";
constexpr char kQDActionRecordingStart[] = "recordingStart";
constexpr char kQDActionRecordingStop[] = "recordingStop";
constexpr char kQDActionHideLocalCursorToggle[] = "hideLocalCursorToggle";
constexpr char kQDActionAlwaysShowCursorToggle[] = "alwaysShowCursorToggle";
constexpr char kQDActionConnectionInfoShow[] = "connectionInfoShow";
constexpr char kQDActionConnectionInfoHide[] = "connectionInfoHide";
constexpr char kQDActionDisplaySelect[] = "displaySelect";
constexpr char kQDActionDisplayModeSelect[] = "displayModeSelect";
constexpr char kQDActionScaleSet[] = "scaleSet";
constexpr char kQDActionBppSet[] = "bppSet";
constexpr char kQDActionAppleQualitySet[] = "appleQualitySet";
constexpr char kQDActionTarnQualitySet[] = "tarnQualitySet";
constexpr char kQDActionServerScalingToggle[] = "serverScalingToggle";
constexpr char kQDActionServerOSSet[] = "serverOSSet";
constexpr char kQDActionForceQuitSequenceSend[] = "forceQuitSequenceSend";
constexpr char kQDActionCadSequenceSend[] = "cadSequenceSend";
constexpr char kQDActionReports[] = "reports";
constexpr char kQDActionChat[] = "chat";
constexpr char kQDActionFileTransfer[] = "fileTransfer";
constexpr char kQDActionLogout[] = "logout";
constexpr char kQDActionReboot[] = "reboot";
constexpr char kQDActionSleep[] = "sleep";
constexpr char kQDActionShutdown[] = "shutdown";
constexpr char kQDActionEmptyTrash[] = "emptyTrash";
constexpr char kQDActionSoundToggle[] = "soundToggle";
constexpr char kQDActionRemoteInputToggle[] = "remoteInputToggle";
constexpr char kQDActionWallpaperToggle[] = "wallpaperToggle";
constexpr char kQDActionKeyboardModeSet[] = "keyboardModeSet";
constexpr char kQDActionAutofocusSet[] = "autofocusSet";
constexpr char kQDActionPlay[] = "play";
constexpr char kQDActionPause[] = "pause";
constexpr char kQDActionPlayPauseToggle[] = "playPauseToggle";
constexpr char kQDActionSpeedDown[] = "speedDown";
constexpr char kQDActionSpeedUp[] = "speedUp";
constexpr char kQDActionSpeedSet[] = "speedSet";
constexpr char kQDActionVolumeDown[] = "volumeDown";
constexpr char kQDActionVolumeUp[] = "volumeUp";
constexpr char kQDActionVolumeSet[] = "volumeSet";
constexpr char kQDActionMainWindowShow[] = "mainWindowShow";
// The Qt viewer's own: plays a finished recording again from its start.
constexpr char kQDActionRestart[] = "restart";

// ---- what the toolbar's menus attach to Qt objects ----
constexpr char kQDMenuPropertyMenuType[] = "__menutype__";
constexpr char kQDMenuPropertyIsMore[] = "__ismore__";
constexpr char kQDMenuTypeMore[] = "__more__";
constexpr char kQDMenuKeyParam[] = "__param__";
