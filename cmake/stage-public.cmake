# Stages the files the views are served unchanged: the portraits, and the
# fourteen fonts under the names the style sheet declares, each family's
# SIL Open Font License text beside them.
# Run with -DWEB_PUBLIC=... -DWEB_DIR=... [-DART_DIR=...].
file(REMOVE_RECURSE ${WEB_PUBLIC})
file(MAKE_DIRECTORY ${WEB_PUBLIC})
if(EXISTS ${ART_DIR}/banana)
  file(COPY ${ART_DIR}/banana DESTINATION ${WEB_PUBLIC})
endif()

set(font_modules ${WEB_DIR}/node_modules)
set(fonts_out ${WEB_PUBLIC}/fonts)
file(MAKE_DIRECTORY ${fonts_out})

# served name | file inside node_modules
set(font_files
  "InstrumentSerif-Regular.ttf|@expo-google-fonts/instrument-serif/400Regular/InstrumentSerif_400Regular.ttf"
  "DepartureMono-Regular.otf|@proj-airi/font-departure-mono/dist/files/DepartureMono-Regular.otf"
  "Figtree_300Light.ttf|@expo-google-fonts/figtree/300Light/Figtree_300Light.ttf"
  "Figtree_500Medium.ttf|@expo-google-fonts/figtree/500Medium/Figtree_500Medium.ttf"
  "SpaceGrotesk_400Regular.ttf|@expo-google-fonts/space-grotesk/400Regular/SpaceGrotesk_400Regular.ttf"
  "SpaceGrotesk_500Medium.ttf|@expo-google-fonts/space-grotesk/500Medium/SpaceGrotesk_500Medium.ttf"
  "SpaceGrotesk_700Bold.ttf|@expo-google-fonts/space-grotesk/700Bold/SpaceGrotesk_700Bold.ttf"
  "CourierPrime_400Regular.ttf|@expo-google-fonts/courier-prime/400Regular/CourierPrime_400Regular.ttf"
  "CourierPrime_700Bold.ttf|@expo-google-fonts/courier-prime/700Bold/CourierPrime_700Bold.ttf"
  "Fraunces_400Regular.ttf|@expo-google-fonts/fraunces/400Regular/Fraunces_400Regular.ttf"
  "Lora_400Regular.ttf|@expo-google-fonts/lora/400Regular/Lora_400Regular.ttf"
  "Lora_600SemiBold.ttf|@expo-google-fonts/lora/600SemiBold/Lora_600SemiBold.ttf"
  "Caveat_500Medium.ttf|@expo-google-fonts/caveat/500Medium/Caveat_500Medium.ttf"
  "Caveat_600SemiBold.ttf|@expo-google-fonts/caveat/600SemiBold/Caveat_600SemiBold.ttf")

# The expo packages keep the font licence in LICENSE_FONT (their LICENSE is
# the MIT licence of the package code); Departure Mono's LICENSE is the OFL.
set(licence_files
  "LICENSE-InstrumentSerif.txt|@expo-google-fonts/instrument-serif/LICENSE_FONT"
  "LICENSE-DepartureMono.txt|@proj-airi/font-departure-mono/LICENSE"
  "LICENSE-Figtree.txt|@expo-google-fonts/figtree/LICENSE_FONT"
  "LICENSE-SpaceGrotesk.txt|@expo-google-fonts/space-grotesk/LICENSE_FONT"
  "LICENSE-CourierPrime.txt|@expo-google-fonts/courier-prime/LICENSE_FONT"
  "LICENSE-Fraunces.txt|@expo-google-fonts/fraunces/LICENSE_FONT"
  "LICENSE-Lora.txt|@expo-google-fonts/lora/LICENSE_FONT"
  "LICENSE-Caveat.txt|@expo-google-fonts/caveat/LICENSE_FONT")

foreach(pair IN LISTS font_files licence_files)
  string(REPLACE "|" ";" parts "${pair}")
  list(GET parts 0 served)
  list(GET parts 1 source)
  if(NOT EXISTS ${font_modules}/${source})
    message(FATAL_ERROR "missing ${font_modules}/${source}: run npm ci in ${WEB_DIR}")
  endif()
  file(COPY_FILE ${font_modules}/${source} ${fonts_out}/${served} ONLY_IF_DIFFERENT)
endforeach()

# A licence that is not the OFL would ship the wrong terms.
foreach(pair IN LISTS licence_files)
  string(REPLACE "|" ";" parts "${pair}")
  list(GET parts 0 served)
  file(READ ${fonts_out}/${served} text)
  if(NOT text MATCHES "SIL Open Font License")
    message(FATAL_ERROR "${served} is not the SIL Open Font License")
  endif()
endforeach()
