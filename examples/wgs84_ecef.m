% wgs84_ecef  Earth-fixed X, Y, Z (m) of a WGS-84 latitude, longitude (degrees) and height (m),
% written out here as a check independent of the library's own conversion.
function xyz = wgs84_ecef(lat, lon, h)
  a = 6378137;
  e2 = 0.00669437999014;
  n = a / sqrt(1 - e2 * sind(lat)^2);
  xyz = [(n + h) * cosd(lat) * cosd(lon), (n + h) * cosd(lat) * sind(lon), ...
         (n * (1 - e2) + h) * sind(lat)];
end
