// The images the widget kit loads, in one table: the code takes its names and folders from here, and
// the resource check (tools/check_image_resources.py, and the kit's tests) finds each of them in
// resources/resources.qrc, in the plain form and, where the code may ask for it, the "_2x" form. A
// name with "%1" stands for the numbers 1 to `count`.
#pragma once

struct QDImageName {
    const char* folder;
    const char* name;
    int count;       // 0 for a plain name, else the highest number "%1" takes
    bool loadsHigh;  // the code may load the "_2x" form too
};

// The line edit's error sign.
constexpr const char* kQDErrorSignFolder = ":images/";
constexpr const char* kQDErrorSignName = "error";
// The search field's clear button in its three states and its magnifier.
constexpr const char* kQDSearchFieldFolder = ":/images/new_design/main_window/search_field";
constexpr const char* kQDSearchCancelName = "search_cancel";
constexpr const char* kQDSearchCancelHoveredName = "search_cancel_hovered";
constexpr const char* kQDSearchCancelPressedName = "search_cancel_pressed";
constexpr const char* kQDSearchIconName = "search_icon";
// The spinner's twelve frames.
constexpr const char* kQDSpinnerFolder = ":/images/new_design/server_list/spinner/";
constexpr const char* kQDSpinnerName = "spinner%1";
constexpr int kQDSpinnerFrameCount = 12;
// The computer list's marks: a grid cell's favourite star and a cloud computer's cloud.
constexpr const char* kQDServerListGridFolder = ":/images/new_design/server_list/grid/";
constexpr const char* kQDServerListStarName = "icon_star_grid";
constexpr const char* kQDServerListFolder = ":/images/new_design/server_list";
constexpr const char* kQDServerListCloudName = "icon_cloud";
// The computer list's painters: the star of a grid tile and of a list row in its hovered and pressed
// form (and the list row's normal star), the big spinner's frames, the systems' placeholder pictures
// and the background of a drag's computer count.
constexpr const char* kQDServerListGridStarFolder = ":images/new_design/server_list/grid/";
constexpr const char* kQDServerListGridStarHoverName = "icon_star_grid_hover";
constexpr const char* kQDServerListGridStarPressedName = "icon_star_grid_pressed";
constexpr const char* kQDServerListListStarFolder = ":images/new_design/server_list/list/";
constexpr const char* kQDServerListListStarName = "icon_star_list";
constexpr const char* kQDServerListListStarHoverName = "icon_star_list_hover";
constexpr const char* kQDServerListListStarPressedName = "icon_star_list_pressed";
constexpr const char* kQDServerListBigSpinnerFolder = ":images/new_design/server_list/spinner_big/";
constexpr const char* kQDServerListBigSpinnerName = "spinner_big%1";
constexpr int kQDServerListBigSpinnerFrameCount = 36;
constexpr const char* kQDServerListPreviewOtherFolder = ":/";
constexpr const char* kQDServerListPreviewOtherName = "preview_other";
constexpr const char* kQDServerListOSThumbsFolder = ":/images/new_design/server_list/os_thumbs/";
constexpr const char* kQDServerListPreviewLinuxName = "preview_linux";
constexpr const char* kQDServerListPreviewMacName = "preview_mac";
constexpr const char* kQDServerListPreviewWinName = "preview_win";
constexpr const char* kQDServerDragBackgroundFolder = ":/images/";
constexpr const char* kQDServerDragBackgroundName = "server_drag_pixmap_background";
// The string requester's logo: qdPixmapNamed answers it with the program's icon.
constexpr const char* kQDAboutLogoName = "about_logo";
constexpr const char* kQDAboutLogoFolder = ":";
constexpr const char* kQDProgramIconFolder = ":/images";
constexpr const char* kQDProgramIconName = "program_icon";
// The tray icon, and the green dot that marks a live connection in the Connect menus.
constexpr const char* kQDTrayIconFolder = ":/";
constexpr const char* kQDTrayIconName = "tray_icon";
constexpr const char* kQDGreenDotFolder = ":images/";
constexpr const char* kQDGreenDotName = "green_dot";
// The play/pause button's nine-patch frame: "%1" is ".png" or "_blue.png"; no "_2x" form is loaded.
constexpr const char* kQDFramePieceFormats[] = {
    ":images/left%1",  ":images/left_top%1",   ":images/top%1",  ":images/right_top%1",
    ":images/right%1", ":images/right_down%1", ":images/down%1", ":images/left_down%1",
};

// The chat window: the history's error icon and sending spinner, the send button's three states (loaded
// by a style sheet), the dialog list's counter slices, typing icon, group icon and online marks; each of
// the dialog list's images also has a "_white" form for a selected row.
constexpr const char* kQDChatImagesFolder = ":/images/new_design/chat/";
constexpr const char* kQDChatErrorIconName = "icon_error";
constexpr const char* kQDChatSpinnerFolder = ":images/new_design/chat/spinner/";
constexpr const char* kQDChatSpinnerName = "chat_spinner%1";
constexpr int kQDChatSpinnerFrameCount = 12;
constexpr const char* kQDChatCounterLeftName = "counter_back_left";
constexpr const char* kQDChatCounterCenterName = "counter_back_center";
constexpr const char* kQDChatCounterRightName = "counter_back_right";
constexpr const char* kQDChatTypingIconName = "icon_typing";
constexpr const char* kQDChatGroupIconName = "icon_group";
constexpr const char* kQDChatOfflineMarkName = "mark_offline";
constexpr const char* kQDChatOnlineMarkName = "mark_online";
// The settings editor's section icons: "<name>" and "<name>_white" (selected row) in the section list,
// "<name>_large" in a section's header.
constexpr const char* kQDServerSettingsFolder = ":/images/new_design/server_settings/";
constexpr const char* kQDSectionIconAuthName = "icon_auth";
constexpr const char* kQDSectionIconComputerName = "icon_computer";
constexpr const char* kQDSectionIconGatewayName = "icon_gateway";
constexpr const char* kQDSectionIconPerformanceName = "icon_performance";
constexpr const char* kQDSectionIconSettingsName = "icon_settings";
constexpr const char* kQDSectionIconStartupName = "icon_startup";
constexpr const char* kQDSectionIconSSHName = "icon_ssh";
// The suffixes of the white and large forms.
constexpr const char* kQDSectionIconWhiteSuffix = "_white";
constexpr const char* kQDSectionIconLargeSuffix = "_large";

// The file manager window: the toolbar buttons, the pane header's computer and the tasks list's state
// icons and cancel button.
constexpr const char* kQDFXImagesFolder = ":/images/new_design/file_transfer/";
constexpr const char* kQDFXHomeName = "home";
constexpr const char* kQDFXBackName = "back";
constexpr const char* kQDFXUpName = "up";
constexpr const char* kQDFXRefreshName = "refresh";
constexpr const char* kQDFXTrashName = "trash";
constexpr const char* kQDFXFolderName = "folder";
constexpr const char* kQDFXQuickLookName = "quicklook";
constexpr const char* kQDFXSendName = "send";
constexpr const char* kQDFXReceiveName = "receive";
constexpr const char* kQDFXComputerName = "computer";
constexpr const char* kQDFXStateSuccessName = "state_success";
constexpr const char* kQDFXStateFailName = "state_fail";
constexpr const char* kQDFXStateRunningName = "state_running";
constexpr const char* kQDFXStatePreparingName = "state_preparing";
constexpr const char* kQDFXStateCopyingName = "state_copying";
constexpr const char* kQDFXStateCancelName = "state_cancel";
constexpr const char* kQDFXStateCancelPressedName = "state_cancel_pressed";

// The File Transfers window: its round stop and look-up buttons, each normal, "_hover" and "_press".
constexpr const char* kQDFTWindowImagesFolder = ":/images/ft_window";
constexpr const char* kQDFTStopButtonName = "stopButton";
constexpr const char* kQDFTStopButtonHoverName = "stopButton_hover";
constexpr const char* kQDFTStopButtonPressName = "stopButton_press";
constexpr const char* kQDFTLookupButtonName = "lookupButton";
constexpr const char* kQDFTLookupButtonHoverName = "lookupButton_hover";
constexpr const char* kQDFTLookupButtonPressName = "lookupButton_press";
// The action pane's icons, one per kind of action.
constexpr const char* kQDActionListFolder = ":/images/new_design/action_list/";
constexpr const char* kQDActionIconNames[] = {
    "action_icon_observe",     "action_icon_control",     "action_icon_curtain",
    "action_icon_multiview",   "action_icon_chat",        "action_icon_filetransfer",
    "action_icon_hub_reports", "action_icon_hub_actions", "action_icon_hub_launch",
    "action_icon_edit",
};
// The main window's sidebar: the cloud entry's image (in the resource root), the quick-connect and
// nearby entries' images and the group rows' icons, each also in the look of the checked entry or
// selected row ("_selected").
constexpr const char* kQDSidebarRootFolder = ":/";
constexpr const char* kQDSidebarFolder = ":/images/new_design/sidebar/";
constexpr const char* kQDSidebarCloudName = "item_cloud";
constexpr const char* kQDSidebarCloudSelectedName = "item_cloud_selected";
constexpr const char* kQDSidebarQuickConnectName = "item_qc";
constexpr const char* kQDSidebarQuickConnectSelectedName = "item_qc_selected";
constexpr const char* kQDSidebarNearbyName = "item_nearby";
constexpr const char* kQDSidebarNearbySelectedName = "item_nearby_selected";
constexpr const char* kQDGroupAllComputersName = "group_all_computers";
constexpr const char* kQDGroupAllComputersSelectedName = "group_all_computers_selected";
constexpr const char* kQDGroupStoredName = "group_stored";
constexpr const char* kQDGroupStoredSelectedName = "group_stored_selected";

constexpr QDImageName kQDImageNames[] = {
    {kQDErrorSignFolder, kQDErrorSignName, 0, true},
    {kQDSearchFieldFolder, kQDSearchCancelName, 0, true},
    {kQDSearchFieldFolder, kQDSearchCancelHoveredName, 0, true},
    {kQDSearchFieldFolder, kQDSearchCancelPressedName, 0, true},
    {kQDSearchFieldFolder, kQDSearchIconName, 0, true},
    {kQDSpinnerFolder, kQDSpinnerName, kQDSpinnerFrameCount, true},
    {kQDServerListGridFolder, kQDServerListStarName, 0, true},
    {kQDServerListFolder, kQDServerListCloudName, 0, true},
    {kQDServerListGridStarFolder, kQDServerListGridStarHoverName, 0, true},
    {kQDServerListGridStarFolder, kQDServerListGridStarPressedName, 0, true},
    {kQDServerListListStarFolder, kQDServerListListStarName, 0, true},
    {kQDServerListListStarFolder, kQDServerListListStarHoverName, 0, true},
    {kQDServerListListStarFolder, kQDServerListListStarPressedName, 0, true},
    {kQDServerListBigSpinnerFolder, kQDServerListBigSpinnerName, kQDServerListBigSpinnerFrameCount, true},
    {kQDServerListPreviewOtherFolder, kQDServerListPreviewOtherName, 0, true},
    {kQDServerListOSThumbsFolder, kQDServerListPreviewLinuxName, 0, true},
    {kQDServerListOSThumbsFolder, kQDServerListPreviewMacName, 0, true},
    {kQDServerListOSThumbsFolder, kQDServerListPreviewWinName, 0, true},
    {kQDServerDragBackgroundFolder, kQDServerDragBackgroundName, 0, true},
    {kQDProgramIconFolder, kQDProgramIconName, 0, true},
    {kQDTrayIconFolder, kQDTrayIconName, 0, true},
    {kQDGreenDotFolder, kQDGreenDotName, 0, true},
    {":images/", "left", 0, false},
    {":images/", "left_top", 0, false},
    {":images/", "top", 0, false},
    {":images/", "right_top", 0, false},
    {":images/", "right", 0, false},
    {":images/", "right_down", 0, false},
    {":images/", "down", 0, false},
    {":images/", "left_down", 0, false},
    {":images/", "left_blue", 0, false},
    {":images/", "left_top_blue", 0, false},
    {":images/", "top_blue", 0, false},
    {":images/", "right_top_blue", 0, false},
    {":images/", "right_blue", 0, false},
    {":images/", "right_down_blue", 0, false},
    {":images/", "down_blue", 0, false},
    {":images/", "left_down_blue", 0, false},
    {kQDChatImagesFolder, kQDChatErrorIconName, 0, true},
    {kQDChatSpinnerFolder, kQDChatSpinnerName, kQDChatSpinnerFrameCount, true},
    {kQDChatImagesFolder, "icon_send", 0, true},
    {kQDChatImagesFolder, "icon_send_hover", 0, true},
    {kQDChatImagesFolder, "icon_send_pressed", 0, true},
    {kQDChatImagesFolder, "counter_back_left", 0, true},
    {kQDChatImagesFolder, "counter_back_left_white", 0, true},
    {kQDChatImagesFolder, "counter_back_center", 0, true},
    {kQDChatImagesFolder, "counter_back_center_white", 0, true},
    {kQDChatImagesFolder, "counter_back_right", 0, true},
    {kQDChatImagesFolder, "counter_back_right_white", 0, true},
    {kQDChatImagesFolder, "icon_typing", 0, true},
    {kQDChatImagesFolder, "icon_typing_white", 0, true},
    {kQDChatImagesFolder, "icon_group", 0, true},
    {kQDChatImagesFolder, "icon_group_white", 0, true},
    {kQDChatImagesFolder, "mark_offline", 0, true},
    {kQDChatImagesFolder, "mark_offline_white", 0, true},
    {kQDChatImagesFolder, "mark_online", 0, true},
    {kQDChatImagesFolder, "mark_online_white", 0, true},
    {kQDServerSettingsFolder, "icon_auth", 0, true},
    {kQDServerSettingsFolder, "icon_auth_white", 0, true},
    {kQDServerSettingsFolder, "icon_auth_large", 0, true},
    {kQDServerSettingsFolder, "icon_computer", 0, true},
    {kQDServerSettingsFolder, "icon_computer_white", 0, true},
    {kQDServerSettingsFolder, "icon_computer_large", 0, true},
    {kQDServerSettingsFolder, "icon_gateway", 0, true},
    {kQDServerSettingsFolder, "icon_gateway_white", 0, true},
    {kQDServerSettingsFolder, "icon_gateway_large", 0, true},
    {kQDServerSettingsFolder, "icon_performance", 0, true},
    {kQDServerSettingsFolder, "icon_performance_white", 0, true},
    {kQDServerSettingsFolder, "icon_performance_large", 0, true},
    {kQDServerSettingsFolder, "icon_settings", 0, true},
    {kQDServerSettingsFolder, "icon_settings_white", 0, true},
    {kQDServerSettingsFolder, "icon_settings_large", 0, true},
    {kQDServerSettingsFolder, "icon_startup", 0, true},
    {kQDServerSettingsFolder, "icon_startup_white", 0, true},
    {kQDServerSettingsFolder, "icon_startup_large", 0, true},
    {kQDServerSettingsFolder, "icon_ssh", 0, true},
    {kQDServerSettingsFolder, "icon_ssh_white", 0, true},
    {kQDServerSettingsFolder, "icon_ssh_large", 0, true},
    {kQDFXImagesFolder, kQDFXHomeName, 0, true},
    {kQDFXImagesFolder, kQDFXBackName, 0, true},
    {kQDFXImagesFolder, kQDFXUpName, 0, true},
    {kQDFXImagesFolder, kQDFXRefreshName, 0, true},
    {kQDFXImagesFolder, kQDFXTrashName, 0, true},
    {kQDFXImagesFolder, kQDFXFolderName, 0, true},
    {kQDFXImagesFolder, kQDFXQuickLookName, 0, true},
    {kQDFXImagesFolder, kQDFXSendName, 0, true},
    {kQDFXImagesFolder, kQDFXReceiveName, 0, true},
    {kQDFXImagesFolder, kQDFXComputerName, 0, true},
    {kQDFXImagesFolder, kQDFXStateSuccessName, 0, true},
    {kQDFXImagesFolder, kQDFXStateFailName, 0, true},
    {kQDFXImagesFolder, kQDFXStateRunningName, 0, true},
    {kQDFXImagesFolder, kQDFXStatePreparingName, 0, true},
    {kQDFXImagesFolder, kQDFXStateCopyingName, 0, true},
    {kQDFXImagesFolder, kQDFXStateCancelName, 0, true},
    {kQDFXImagesFolder, kQDFXStateCancelPressedName, 0, true},
    {kQDFTWindowImagesFolder, kQDFTStopButtonName, 0, true},
    {kQDFTWindowImagesFolder, kQDFTStopButtonHoverName, 0, true},
    {kQDFTWindowImagesFolder, kQDFTStopButtonPressName, 0, true},
    {kQDFTWindowImagesFolder, kQDFTLookupButtonName, 0, true},
    {kQDFTWindowImagesFolder, kQDFTLookupButtonHoverName, 0, true},
    {kQDFTWindowImagesFolder, kQDFTLookupButtonPressName, 0, true},
    {kQDActionListFolder, "action_icon_observe", 0, true},
    {kQDActionListFolder, "action_icon_control", 0, true},
    {kQDActionListFolder, "action_icon_curtain", 0, true},
    {kQDActionListFolder, "action_icon_multiview", 0, true},
    {kQDActionListFolder, "action_icon_chat", 0, true},
    {kQDActionListFolder, "action_icon_filetransfer", 0, true},
    {kQDActionListFolder, "action_icon_hub_reports", 0, true},
    {kQDActionListFolder, "action_icon_hub_actions", 0, true},
    {kQDActionListFolder, "action_icon_hub_launch", 0, true},
    {kQDActionListFolder, "action_icon_edit", 0, true},
    {kQDSidebarRootFolder, kQDSidebarCloudName, 0, true},
    {kQDSidebarRootFolder, kQDSidebarCloudSelectedName, 0, true},
    {kQDSidebarFolder, kQDSidebarQuickConnectName, 0, true},
    {kQDSidebarFolder, kQDSidebarQuickConnectSelectedName, 0, true},
    {kQDSidebarFolder, kQDSidebarNearbyName, 0, true},
    {kQDSidebarFolder, kQDSidebarNearbySelectedName, 0, true},
    {kQDSidebarFolder, kQDGroupAllComputersName, 0, true},
    {kQDSidebarFolder, kQDGroupAllComputersSelectedName, 0, true},
    {kQDSidebarFolder, kQDGroupStoredName, 0, true},
    {kQDSidebarFolder, kQDGroupStoredSelectedName, 0, true},
};
